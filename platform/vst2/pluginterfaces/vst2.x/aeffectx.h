#pragma once
#include <fst/aeffectx.h>
