#pragma once

#include "TestHome.h"

// The documents and configuration folders the program should use in a test home:
// the defaults ~/Documents and ~/.config, or the folders that a user-dirs file
// (~/.config/user-dirs.dirs, as the desktop's folder tool writes it) moves them to.
struct UserFolders
{
    juce::File documents;
    juce::File configuration;
};

inline UserFolders setUpUserFolders (const TestHome& home, bool movedByUserDirsFile)
{
    if (! movedByUserDirsFile)
        return { home.documentsFolder(), home.configFolder() };

    const UserFolders moved { home.folder().getChildFile ("Eigene Dateien"), home.folder().getChildFile ("conf") };
    moved.documents.createDirectory();
    moved.configuration.createDirectory();
    home.configFolder().createDirectory();
    home.configFolder().getChildFile ("user-dirs.dirs")
        .replaceWithText ("# written by a test\n"
                          "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                          "XDG_DOCUMENTS_DIR=\"$HOME/Eigene Dateien\"\n"
                          "XDG_CONFIG_HOME=\"$HOME/conf\"\n");
    return moved;
}
