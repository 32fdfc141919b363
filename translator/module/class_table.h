// The static class table: one class, five interfaces. Every export answers
// from it through WalkClassTable.
#pragma once

#include <cstdint>

#include "translator/host/module_interfaces.h"

// The one comparison of identifiers in the module: all four words equal.
bool EqualIds(const ZefId* a, const ZefId* b);

using InterfaceFactory = ZefResult (*)(void* instance, void** out);
using ClassVisitor = int32_t (*)(const ZefId* classId, uint32_t classVersion, uint32_t instanceSize,
                                 InstanceInitProc init, InstanceDestroyProc destroy, void* context);
using InterfaceVisitor = int32_t (*)(const ZefId* classId, uint32_t classVersion,
                                     const ZefId* interfaceId, uint32_t interfaceVersion,
                                     InterfaceFactory factory, void* context);

// A null filter stands for any class. A non-zero visitor answer stops the
// walk and is returned.
int32_t WalkClassTable(const ZefId* classFilter, ClassVisitor classVisitor,
                       InterfaceVisitor interfaceVisitor, void* context);
