#include "install/later_phases.h"

void RunBatch(const String&, bool, const String&) {}
