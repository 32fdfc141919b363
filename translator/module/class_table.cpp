/*
 * Presents one fixed class and its interface rows to the caller's visitors, so that lookup,
 * counting and copying share a single loop. The class visitor runs first, then the interface
 * visitor once per row in table order. Either may be null to skip that stage. Results travel
 * through the opaque context, which the walk only passes along.
 */
#include "translator/module/class_table.h"

#include <cstring>

#include "translator/module/agent.h"
#include "translator/module/codec_instance.h"
#include "translator/module/reader_object.h"
#include "translator/module/receptor_object.h"
#include "translator/module/register_object.h"
#include "translator/module/writer_object.h"

namespace {

struct InterfaceEntry {
    const ZefId* id;
    InterfaceFactory factory;
};

constexpr InterfaceEntry kInterfaces[] = {
    {&kIdIZefAgent, &CZefTavBMPCodec_IZefAgent::Create},
    {&kIdIZefWriter, &CZefTavBMPCodec_IZefWriter::Create},
    {&kIdIZefReceptorPixels, &CZefTavBMPCodec_IZefReceptorPixels::Create},
    {&kIdIZefReader, &CZefTavBMPCodec_IZefReader::Create},
    {&kIdIZefRegister, &CZefTavBMPCodec_IZefRegister::Create},
};

// Copying through memcpy reads the identifier's bytes without breaking aliasing rules; i = 3 takes
// bytes 12 to 15.
uint32_t Word(const ZefId* id, int i) {
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const unsigned char*>(id) + 4 * i, 4);
    return w;
}

}  // namespace

bool EqualIds(const ZefId* a, const ZefId* b) {
    return Word(a, 0) == Word(b, 0) && Word(a, 1) == Word(b, 1) && Word(a, 2) == Word(b, 2) &&
           Word(a, 3) == Word(b, 3);
}

int32_t WalkClassTable(const ZefId* classFilter, ClassVisitor classVisitor,
                       InterfaceVisitor interfaceVisitor, void* context) {
    // Another class gives 0, the same answer as a walk that ran to its end, so a caller must note
    // a match in its context.
    if (classFilter && !EqualIds(classFilter, &kCodecClassId)) return 0;
    if (classVisitor) {
        int32_t answer = classVisitor(&kCodecClassId, kCodecClassVersion, sizeof(CZefTavBMPCodec),
                                      &InitInstance, &DestroyInstance, context);
        if (answer != 0) return answer;
    }
    if (!interfaceVisitor) return 0;
    for (const InterfaceEntry& entry : kInterfaces) {
        int32_t answer = interfaceVisitor(&kCodecClassId, kCodecClassVersion, entry.id,
                                          kInterfaceVersion, entry.factory, context);
        if (answer != 0) return answer;
    }
    return 0;
}
