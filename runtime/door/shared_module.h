// The module of the one door: loaded once per process and kept, and the one
// lock that every call into it holds, since the module takes calls from one
// thread at a time.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/door/failure.h"
#include "runtime/host.h"
#include "runtime/module.h"

namespace zefrt::door {

// Held around every call into the module and the callbacks it makes. A row
// sink that calls the door again from inside a read takes it again.
std::recursive_mutex& ModuleLock();

// The loaded module, loading it from where the runtime looks on first use;
// null with `failure` set when it cannot be found. Call with the lock held.
const Module* SharedModule(Failure* failure);
// Loads `path` (empty: where the runtime looks, `hostFolders` first; see
// Module::SearchPaths) unless a module is loaded.
Failure LoadSharedModule(const std::string& path, const std::vector<std::string>& hostFolders = {});

// For a plug-in with the runtime linked in (the gdk-pixbuf loader, the Qt
// plugin): LoadSharedModule with the folders `relatives` of the plug-in's own
// folder first ("." for its own, "../../.." for the library folder above
// <libdir>/gdk-pixbuf-2.0/2.10.0/loaders or <libdir>/qtN/plugins/imageformats).
// The plug-in's place is looked up once.
Failure LoadSharedModuleForPlugin(const std::vector<std::string>& relatives);

// Test hook: called with the host that each door call makes, before it is
// used, so that a test can count its objects and make its calls fail.
void SetHostObserver(std::function<void(Host&)> observer);
void ObserveHost(Host& host);

}  // namespace zefrt::door
