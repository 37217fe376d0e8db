#include "install/later_phases.h"

void CreateProductKey() {}
void RegisterAssociations() {}
void RestoreAssociations(const Vector<AssociationLine>&, const String&) {}
