// Compiled with -m32 by the abi tests: the records that the host reads keep
// their 32-bit layout.
#include "translator/host/instance_header.h"
#include "translator/host/module_interfaces.h"
#include "translator/host/pixel_receptor.h"
#include "translator/module/codec_instance.h"

static_assert(sizeof(void*) == 4, "compile this file with -m32");
static_assert(sizeof(InstanceHeader) == 24);
static_assert(kListedFieldsEnd == 80);
static_assert(sizeof(ClassInfoEntry) == 40);
static_assert(7 * sizeof(ClassInfoEntry) == 280);
static_assert(sizeof(ImageDescription) == 2088);
static_assert(sizeof(StorageSpec) == 8);
static_assert(sizeof(StreamFilterSpec) == 20);

int main() {
    return 0;
}
