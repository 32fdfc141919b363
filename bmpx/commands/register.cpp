// bmpx register: registers the translator into a fresh registry and prints
// each entry, then its keys with type and value, in insertion order.
#include <cstdio>
#include <cstring>
#include <string>

#include "bmpx/module_session.h"
#include "bmpx/text.h"
#include "runtime/registry.h"

namespace bmpx {
namespace {

std::string InterfaceName(const ZefId& id) {
    struct Named {
        const ZefId* id;
        const char* name;
    };
    static const Named kNames[] = {{&kIdIZefAgent, "IZefAgent"},
                                   {&kIdIZefWriter, "IZefWriter"},
                                   {&kIdIZefReceptorPixels, "IZefReceptorPixels"},
                                   {&kIdIZefReader, "IZefReader"},
                                   {&kIdIZefRegister, "IZefRegister"}};
    for (const Named& n : kNames)
        if (std::memcmp(n.id, &id, sizeof id) == 0) return n.name;
    return "unknown interface";
}

std::string DescribeValue(const zefrt::DictEntry& entry) {
    switch (entry.type) {
        case kDictInt32:
            return "int32   " + std::to_string(std::get<int32_t>(entry.value));
        case kDictBool:
            return std::string("bool    ") + (std::get<bool>(entry.value) ? "true" : "false");
        case kDictId:
            return "id      " + FormatId(std::get<ZefId>(entry.value));
        case kDictString:
            return "string  \"" + std::get<std::string>(entry.value) + "\"";
    }
    return "unknown type " + std::to_string(entry.type);
}

int RunRegister(const Invocation& invocation) {
    if (!invocation.args.empty()) return UsageError("register takes no arguments.");
    ModuleSession session;
    if (!session.Open(invocation)) return Failure(session.error);
    zefrt::Instance instance;
    if (!session.NewInstance(instance)) return Failure(session.error);

    zefrt::Ref<IZefRegister> registrar;
    if (ZefResult r = instance.Get(registrar))
        return Failure("the module gave no registrar: " + DescribeResult(r) + ".");
    zefrt::Ref<zefrt::Registry> registry = session.host.NewRegistry();
    ZefResult r = registrar->Register(registry.get(), nullptr);

    int number = 0;
    for (const zefrt::RegistryEntry& entry : registry->entries()) {
        std::printf("entry %d: class %s, interface %s (%s)\n", ++number,
                    FormatId(entry.classId).c_str(), FormatId(entry.interfaceId).c_str(),
                    InterfaceName(entry.interfaceId).c_str());
        for (const zefrt::DictEntry& key : entry.dict->entries())
            std::printf("  %-20s %s\n", key.key.c_str(), DescribeValue(key).c_str());
    }
    if (r != kOk)
        return Failure("the module could not register itself: " + DescribeResult(r) + ".");
    return kExitOk;
}

}  // namespace

extern const Command kRegisterCommand = {
    "register",
    "",
    "register the translator into a fresh registry and print it",
    {},
    "Each registry entry the module's registrar makes, with its class and interface, then\n"
    "its keys with their type and value, in the order the module put them.",
    "bmpx register",
    &RunRegister};

}  // namespace bmpx
