#pragma once

#include "common/Json.h"
#include "libso/RespData.h"

#include <QString>

#include <exception>

// The answer of a synchronous call of the core, or the bridge's failure answer with the
// exception's words when the call throws.
template<typename Call> Json guardedAnswer(Call &&call)
{
    try {
        return call();
    } catch (const std::exception &e) {
        return bridgeFailure(QString::fromUtf8(e.what()));
    }
}
