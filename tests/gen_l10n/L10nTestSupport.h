#pragma once

#include "gen_l10n/L10nMessages.h"

#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// The test classes of this executable; main runs them in turn.

// Locale codes whose tables were missing at build time and hold the English text.
inline QStringList missingTables()
{
    return QString::fromUtf8(QL_L10N_MISSING).split(u',', Qt::SkipEmptyParts);
}

// The types of the arguments of a message with arguments, as its QML view declares them.
inline QList<QMetaType> argumentTypes(const QObject &view, const MessageKey &key)
{
    const QMetaObject *meta = view.metaObject();
    const QByteArray name = key.memberName.toUtf8();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() != name)
            continue;
        QList<QMetaType> types;
        for (int n = 0; n < method.parameterCount(); ++n)
            types.append(method.parameterMetaType(n));
        return types;
    }
    return {};
}

// Asks a table's QML view for a message by key: the property of a plain message, the
// invokable of a message with arguments (each argument converted to the parameter's type).
// A null string when the view has no such member.
inline QString callMessage(
    const QObject &view, const MessageKey &key, const QVariantList &args = {})
{
    const QMetaObject *meta = view.metaObject();
    const QByteArray name = key.memberName.toUtf8();
    if (key.argumentCount == 0) {
        const int index = meta->indexOfProperty(name.constData());
        return index < 0 ? QString() : meta->property(index).read(&view).toString();
    }
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() != name || method.parameterCount() != args.size() || args.size() > 2)
            continue;
        QVariantList converted = args;
        QByteArray typeNames[2];
        QGenericArgument generic[2];
        for (int n = 0; n < method.parameterCount(); ++n) {
            if (!converted[n].convert(method.parameterMetaType(n)))
                return {};
            typeNames[n] = method.parameterTypeName(n);
            generic[n] = QGenericArgument(typeNames[n].constData(), converted[n].constData());
        }
        QString result;
        if (!method.invoke(const_cast<QObject *>(&view), Qt::DirectConnection,
                Q_RETURN_ARG(QString, result), generic[0], generic[1]))
            return {};
        return result;
    }
    return {};
}
