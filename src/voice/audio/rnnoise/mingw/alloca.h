#pragma once
// The translated modules include <alloca.h>, which MinGW does not have: its alloca
// comes with <malloc.h>.
#include <malloc.h>
