/*
 * Fills in the fixed identity values; the company folder name starts empty and GetFirmenName
 * returns it.
 */
#include "zel_settings.h"

Settings::Settings()
    : companyFolderName(), version ("1.2.5"), deviceTypeId (54)
{
}

Settings::~Settings() = default;

std::string Settings::GetDeviceName()
{
    return "Nebelgrund";
}

std::string Settings::GetFirmenName()
{
    return companyFolderName;
}
