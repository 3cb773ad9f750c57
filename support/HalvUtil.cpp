/*
 * Defines a stub per utility entry: it calls BindUtilityFunctions, then passes its arguments to
 * the entry and returns its result.
 */
#include "support/HalvUtil.h"

#include "support/baseutil.h"

#define HALV_DEFINE_STUB(name, result, parameters, arguments) \
  result HALV_CALL name##Stub parameters {                    \
    BindUtilityFunctions();                                   \
    return HALV_ENTRY(name) arguments;                        \
  }
HALV_UTILITY_FUNCTIONS(HALV_DEFINE_STUB)
#undef HALV_DEFINE_STUB
