#pragma once

#include <string>

// Fixed identity of the program: product name, company folder, version and the
// device-type id the update service knows us by. Nothing stores or loads it.
class Settings
{
public:
    Settings();
    virtual ~Settings();

    virtual std::string GetDeviceName();
    virtual std::string GetFirmenName();

    std::string companyFolderName;
    std::string version;
    int deviceTypeId;
};
