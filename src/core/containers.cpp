/*
 * Enlarges a Vector's pointer array; the elements themselves stay where they are.
 */
#include "core/containers.h"

void* GrowSlotArray(void* slots, int32_t& capacity) {
    int32_t next = GrowCapacity(capacity);
    void* grown = MemReallocate(slots, sizeof(void*) * static_cast<size_t>(next));
    capacity = next;
    return grown;
}
