#pragma once

#include "remote/ZOValue.h"

#include <cstdio>
#include <string>
#include <type_traits>

namespace zostd {

// The kind names of the scalar values. Each has one address in the program: getKvType() returns
// it and callers compare the pointer.
inline constexpr char kvtypeBool8[] = "bool8_t";
inline constexpr char kvtypeUint8[] = "uint8_t";
inline constexpr char kvtypeInt16[] = "int16_t";
inline constexpr char kvtypeInt32[] = "int32_t";
inline constexpr char kvtypeReal64[] = "real64_t";

// A single number of type T; no limits until the value class sets them. Answers a decimal
// integer, or +d.ddddE+dd for a real.
template <typename T, const char *Kind> class ZOScalarValue : public ZOValue<T>
{
public:
    explicit ZOScalarValue(unsigned id)
        : ZOValue<T>(id)
    { }

    static constexpr const char *kvtype = Kind;
    const char *getKvType() const override { return kvtype; }
    virtual std::string toString() const
    {
        if constexpr (std::is_floating_point_v<T>) {
            char text[32];
            std::snprintf(text, sizeof text, "%+0.5E", double(this->getValue()));
            return text;
        } else {
            return std::to_string(this->getValue());
        }
    }
};

// A small unsigned number.
using ZOValue_uint8_t = ZOScalarValue<unsigned char, kvtypeUint8>;
// A 16-bit integer.
using ZOValue_int16_t = ZOScalarValue<short, kvtypeInt16>;
// A 32-bit integer.
using ZOValue_int32_t = ZOScalarValue<int, kvtypeInt32>;
// A real number.
using ZOValue_real64_t = ZOScalarValue<double, kvtypeReal64>;

// A switch: 0 or 1, range-checked; answers ON or OFF.
class ZOValue_bool8_t : public ZOScalarValue<unsigned char, kvtypeBool8>
{
public:
    explicit ZOValue_bool8_t(unsigned id)
        : ZOScalarValue(id)
    {
        setLimits(0, 1);
        setRangeCheck(true);
    }

    std::string toString() const override { return getValue() ? "ON" : "OFF"; }
};

} // namespace zostd
