#pragma once

// Answer<T>: captures the one answer of an asynchronous client operation in a test.
//
//   Answer<User> answer;
//   client.signIn(SignInMode::Login, body, nullptr, answer.callback());
//   QVERIFY(answer.wait());
//   QVERIFY2(answer.result().ok(), why(answer.result()));

#include "client/result.h"

#include <QTest>
#include <optional>

namespace lumetra::test {

// Captures the one answer of an asynchronous operation.
template <class T>
struct Answer
{
    std::shared_ptr<std::optional<Result<T>>> slot = std::make_shared<std::optional<Result<T>>>();
    std::shared_ptr<int> calls = std::make_shared<int>(0);

    Callback<T> callback() const
    {
        return [slot = slot, calls = calls](const Result<T> &r) {
            ++*calls;
            slot->emplace(r);
        };
    }
    bool arrived() const { return slot->has_value(); }
    bool wait(int ms = 5000) const
    {
        return QTest::qWaitFor([this] { return arrived(); }, ms);
    }
    const Result<T> &result() const { return **slot; }
    int count() const { return *calls; }
};

// "ok" or the error's message, for failure descriptions.
template <class T>
QByteArray why(const Result<T> &r)
{
    return r.ok() ? QByteArray("ok") : r.error().message().toUtf8();
}

} // namespace lumetra::test
