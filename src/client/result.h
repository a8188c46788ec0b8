#pragma once

#include "client/error.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <utility>
#include <variant>

namespace lumetra {

// The outcome of an asynchronous operation: a value or an Error.
template <class T>
class Result
{
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_state(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T &value() const & { return std::get<0>(m_state); }
    T &value() & { return std::get<0>(m_state); }
    T &&value() && { return std::get<0>(std::move(m_state)); }
    const T &operator*() const & { return value(); }
    const T *operator->() const { return &value(); }

    const Error &error() const { return std::get<1>(m_state); }

private:
    std::variant<T, Error> m_state;
};

// An operation that completes with nothing.
template <>
class Result<void>
{
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}
    static Result success() { return {}; }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

template <class T>
using Callback = std::function<void(const Result<T> &)>;

// Wraps a callback so that it runs only while its context object exists. A null context
// means "always deliver". Every asynchronous operation of the client takes a context: an
// answer that arrives after its owner is gone changes nothing.
template <class T>
Callback<T> guarded(const QObject *context, Callback<T> callback)
{
    if (!callback)
        return [](const Result<T> &) {};
    if (!context)
        return callback;
    return [guard = QPointer<const QObject>(context), callback = std::move(callback)](const Result<T> &r) {
        if (guard)
            callback(r);
    };
}

} // namespace lumetra
