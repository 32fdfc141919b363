// The registry entries that describe the translator: agent, writer, reader.
#pragma once

#include "translator/host/host_services.h"

// Creates the three entries in `registry` for `context` and fills their
// dictionaries; stops at the first failure.
ZefResult RegisterTranslator(IZefRegistry* registry, void* context);
