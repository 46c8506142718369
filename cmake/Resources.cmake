# Pictures and typeface compiled into every deliverable as BinaryData.
juce_add_binary_data(NebelgrundBinaryData
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES
        ${CMAKE_SOURCE_DIR}/resources/BypassAn.png
        ${CMAKE_SOURCE_DIR}/resources/BypassAus.png
        ${CMAKE_SOURCE_DIR}/resources/KnobEnd.png
        ${CMAKE_SOURCE_DIR}/resources/Oberflache_Nebelgrund_V1_00_5_800.png
        ${CMAKE_SOURCE_DIR}/resources/logo.png
        ${CMAKE_SOURCE_DIR}/resources/ZazoradiRegular.ttf)

# The plug-ins are shared libraries, so the embedded data must be position independent.
set_target_properties(NebelgrundBinaryData PROPERTIES POSITION_INDEPENDENT_CODE ON)
