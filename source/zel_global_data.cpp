/*
 * Stores the settings pointer; all other fields keep their defaults.
 */
#include "zel_global_data.h"

GlobalData::GlobalData (Settings* settingsToUse)
    : settings (settingsToUse)
{
}
