#pragma once
// The small services the workspace asks of its surroundings, each behind an interface so
// that tests can answer them: the view kit's Clock, ClipboardService and
// ConfirmationService.

#include "ClipboardService.h"
#include "Clock.h"
#include "ConfirmationService.h"
