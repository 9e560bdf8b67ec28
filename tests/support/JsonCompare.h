#pragma once

#include <QTest>

#include <nlohmann/json.hpp>

// QCOMPARE for JSON values (QCOMPARE cannot take them: they convert to anything), with both
// sides shown as JSON text when they differ.
#define JSON_COMPARE(actual, expected)                                                             \
    do {                                                                                           \
        const nlohmann::ordered_json actual_ = (actual);                                           \
        const nlohmann::ordered_json expected_ = nlohmann::ordered_json(expected);                 \
        QVERIFY2(actual_ == expected_,                                                             \
            ("actual " + actual_.dump() + ", expected " + expected_.dump()).c_str());              \
    } while (false)
