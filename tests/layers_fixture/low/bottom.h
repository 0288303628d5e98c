// Runs back up: the check must refuse this include.
#include "high/top.h"
