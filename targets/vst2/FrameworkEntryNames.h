#pragma once

// Included ahead of the framework's VST2 client, and only there (see CMakeLists.txt).
// Its entry point takes another name and its "main" becomes weak, so that
// Vst2EntryPoints.cpp can export both entry points itself and wrap the effect the
// framework creates.
#define VSTPluginMain frameworkVSTPluginMain
#pragma weak main_plugin
