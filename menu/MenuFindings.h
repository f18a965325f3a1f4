// Error findings of the menu tests that may be many (one per MENU chunk, menu
// object or chapter): kept under the TestLog cap of their code in a scope (the
// QMNU list, the MENU chunk or the RIFF), the message made only when the
// record is kept. A dropped finding still fails the run.
#pragma once

#include "checks/ContainerWalks.h"

template <class MakeMessage>
void addCappedError(TestLog& log, const ZKVObject* scope, ZKVObject* node, int code, MakeMessage makeMessage) {
    if (log.keeps(code, scope))
        log.addCapped(scope, node, ERROR_LEVEL_ERROR, code, makeMessage());
    else
        log.countDropped(ERROR_LEVEL_ERROR);
}
