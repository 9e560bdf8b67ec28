/*
 * Exposes four of the FixedTexts strings to QML as constant properties of a singleton; each getter
 * forwards to the matching FixedTexts function, so each wording is set in one place.
 */
#pragma once

#include "common/FixedTexts.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The fixed screen texts that views show as they stand, as the QML singleton FixedTexts.
class FixedTextsQml : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(FixedTexts)
    QML_SINGLETON
    Q_PROPERTY(QString noticeConfirm READ noticeConfirm CONSTANT)
    Q_PROPERTY(QString deleteRequest READ deleteRequest CONSTANT)
    Q_PROPERTY(QString replyToPrefix READ replyToPrefix CONSTANT)
    Q_PROPERTY(QString noSignature READ noSignature CONSTANT)
public:
    using QObject::QObject;

    // The static getters serve the READ accessors; CONSTANT tells QML each value never changes, so
    // no notify signal is needed.
    static QString noticeConfirm() { return FixedTexts::noticeConfirm(); }
    static QString deleteRequest() { return FixedTexts::deleteRequest(); }
    static QString replyToPrefix() { return FixedTexts::replyToPrefix(); }
    static QString noSignature() { return FixedTexts::noSignature(); }
};
