# JUCE's VST2 client includes pluginterfaces/vst2.x/aeffect(x).h; our two-line shims
# there forward to Debian's free declarations (fst-dev) below /usr/include/pluginterfaces.
juce_set_vst2_sdk_path(${CMAKE_SOURCE_DIR}/platform/vst2)
target_include_directories(juce_vst2_sdk INTERFACE /usr/include/pluginterfaces)

# The one plug-in target: its shared-code library (target "Nebelgrund") carries the
# program's sources and the JUCE modules, and every deliverable, test, tool and the
# benchmark links it, so JUCE is compiled once and tests exercise what ships.
juce_add_plugin(Nebelgrund
    COMPANY_NAME "Orbenwald"
    PRODUCT_NAME "Nebelgrund"
    VERSION 1.2.5
    PLUGIN_MANUFACTURER_CODE Orbw
    PLUGIN_CODE NBGD
    FORMATS Standalone VST
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    NEEDS_CURL TRUE
    NEEDS_WEB_BROWSER FALSE)

file(GLOB NEBELGRUND_SOURCES CONFIGURE_DEPENDS
    ${CMAKE_SOURCE_DIR}/source/*.cpp
    ${CMAKE_SOURCE_DIR}/source/*.h)
target_sources(Nebelgrund PRIVATE ${NEBELGRUND_SOURCES})
target_include_directories(Nebelgrund PUBLIC ${CMAKE_SOURCE_DIR}/source)

target_compile_definitions(Nebelgrund
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_USE_CURL=1
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1)

# The maker's web site: the about window links its home page, the context menu its product page.
# Only the one file that spells the addresses sees it, so changing it rebuilds nothing else.
set(NEBELGRUND_WEB_BASE_URL "https://www.orbenwald.example" CACHE STRING "Base address of the maker's web site")
set_source_files_properties(${CMAKE_SOURCE_DIR}/source/zel_web_address.cpp
    PROPERTIES COMPILE_DEFINITIONS "NEBELGRUND_WEB_BASE_URL=\"${NEBELGRUND_WEB_BASE_URL}\"")

target_link_libraries(Nebelgrund
    PRIVATE
        NebelgrundBinaryData
        juce::juce_audio_utils
        juce::juce_gui_extra
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# The delay network keeps the exact operation order of its recursion: no fused
# multiply-adds, so optimised builds stay within rounding of the plain arithmetic.
set_source_files_properties(${CMAKE_SOURCE_DIR}/source/ReverbKernel.cpp
    ${CMAKE_SOURCE_DIR}/source/PluginProcessor_Reverb.cpp
    PROPERTIES COMPILE_OPTIONS "-ffp-contract=off")

# Scheme and host of the update service; the environment variable of the same name
# overrides it at run time. Only the update check sees it, so changing it rebuilds one file.
set(NEBELGRUND_UPDATE_BASE_URL "https://update.orbenwald.example" CACHE STRING
    "Scheme and host the update request path is appended to")
set_source_files_properties(${CMAKE_SOURCE_DIR}/source/zel_call_home.cpp
    PROPERTIES COMPILE_DEFINITIONS "NEBELGRUND_UPDATE_BASE_URL=\"${NEBELGRUND_UPDATE_BASE_URL}\"")

# Lets a test, tool, benchmark or our own plug-in wrapper link the shared code
# with the same configuration the deliverables are built with.
function(nebelgrund_use_shared_code target)
    target_link_libraries(${target} PRIVATE Nebelgrund NebelgrundBinaryData
        juce::juce_recommended_config_flags juce::juce_recommended_warning_flags)
    target_compile_definitions(${target} PRIVATE
        $<TARGET_PROPERTY:Nebelgrund,COMPILE_DEFINITIONS>)
    target_include_directories(${target} PRIVATE
        $<TARGET_PROPERTY:Nebelgrund,INCLUDE_DIRECTORIES>)
endfunction()
