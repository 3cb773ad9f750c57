#pragma once
// HalvUtil: the binding stubs, one per utility entry and with its exact type.
// A stub binds all entries and then completes its call through its entry.

#include "halvenor/HalvenorApi.h"

#define HALV_DECLARE_STUB(name, result, parameters, arguments) T##name name##Stub;
HALV_UTILITY_FUNCTIONS(HALV_DECLARE_STUB)
#undef HALV_DECLARE_STUB
