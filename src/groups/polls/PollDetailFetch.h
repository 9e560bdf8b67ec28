#pragma once

#include "models/MessageContent.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The poll's detail as the core holds it now, for the card and the detail screen.
namespace PollDetailFetch {

// nullopt when the core refuses or answers no readable poll.
QCoro::Task<std::optional<PollContent>> fetch(QString senderId, QString pollId);

} // namespace PollDetailFetch
