/*
 * Implements a settings-tree node that reads and writes a value object looked up in the value
 * registry by its id. value() finds the object and reads it under the registry lock with
 * rawValue(), then turns a choice's raw number into option text with choiceText(). setValue() maps
 * an option text back to its number, writes under the lock with write(), and shows an error box
 * only after the lock is released. rawValue(), write() and limits() dispatch on the object's type
 * tag and then dynamic_cast to the matching value class; a tag whose cast fails gives an invalid
 * value or 0. Nodes own their children and delete them recursively.
 */
#include "gui/toolkit/ZONode.h"

#include "commands/Value_keyword_multi.h"
#include "gui/toolkit/zoMessageBox.h"
#include "platform/OrderedMutex.h"
#include "platform/ScpiError.h"
#include "remote/ZOValueManager.h"
#include "remote/ZOValue_int32_t_engX.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

bool hasTag(const zostd::IValue *value, const char *tag)
{
    // Tags are compared by content, so the tag text must match exactly.
    return std::strcmp(value->getKvType(), tag) == 0;
}

bool sameNumber(const QVariant &a, const QVariant &b)
{
    bool okA = false;
    bool okB = false;
    const double x = a.toDouble(&okA);
    const double y = b.toDouble(&okB);
    // Option values may be ints, doubles or strings, so the comparison is numeric when both sides
    // convert: option 1 (int) matches raw 1.0. Otherwise it falls back to QVariant equality.
    return okA && okB ? x == y : a == b;
}

double powerOfTen(int exponent)
{
    return std::pow(10.0, exponent);
}

// The integer of a fixed-point value, truncated toward zero; a quotient within rounding noise of
// an integer is that integer (2.001 / 1e-3 comes out as 2000.9999999999998).
bool fixedPoint(double real, int exponent, int *result)
{
    // Example: 2.001 with exponent -3 gives q = 2000.9999999999998, which lies within 1e-9 * 2001
    // of 2001 and snaps to 2001. 2.0015 gives 2001.5, which does not snap and truncates to 2001.
    double q = real / powerOfTen(exponent);
    const double nearest = std::round(q);
    if (std::fabs(q - nearest) <= 1e-9 * std::max(1.0, std::fabs(q)))
        q = nearest;
    q = std::trunc(q);
    // The negated form also rejects NaN, since every comparison with NaN is false.
    if (!(q >= INT_MIN && q <= INT_MAX))
        return false;
    *result = int(q);
    return true;
}

// The registry's lock, when there is a registry.
platform::OrderedMutex *registryMutex()
{
    zostd::ZOValueManager *registry = zostd::ZOValueManager::s_pSelf;
    // Null when no registry exists.
    return registry ? registry->getMutex() : nullptr;
}

} // namespace

ZONode::ZONode(const QString &name,
    unsigned valueId,
    ItemType type,
    const QMap<QString, QVariant> &options,
    ZONode *parent)
    : m_name(name)
    , m_valueId(valueId)
    , m_type(type)
    , m_options(options)
    , m_parent(parent)
{
    // Once appended, the parent owns this node and deletes it in its destructor.
    if (m_parent)
        m_parent->m_children.append(this);
}

ZONode::~ZONode()
{
    // Deletes the whole subtree, because each child deletes its own children in turn.
    qDeleteAll(m_children);
}

ZONode *ZONode::addChild(
    const QString &name, unsigned valueId, ItemType type, const QMap<QString, QVariant> &options)
{
    return new ZONode(name, valueId, type, options, this);
}

ZONode *ZONode::takeChild(int row)
{
    ZONode *child = m_children.takeAt(row);
    // Once detached, row() returns 0 and the node is no longer deleted with its former parent.
    child->m_parent = nullptr;
    return child;
}

zostd::IValue *ZONode::boundValue() const
{
    const zostd::ZOValueManager *registry = zostd::ZOValueManager::s_pSelf;
    // The lookup runs on every call, so the node always reaches whatever object the registry holds
    // for the id at that moment.
    return registry ? registry->find(m_valueId) : nullptr;
}

QString ZONode::iValueType() const
{
    const zostd::IValue *value = boundValue();
    return value ? QString::fromLatin1(value->getKvType()) : QString();
}

QVariant ZONode::rawValue(zostd::IValue *value) const
{
    using namespace zostd;
    // Both kinds hold one unsigned char. It is widened to int so that choiceText() compares it
    // numerically with the option values.
    if (hasTag(value, "keyword") || hasTag(value, "bool8_t")) {
        if (auto *v = dynamic_cast<ZOValue<unsigned char> *>(value))
            return int(v->getValue());
    } else if (hasTag(value, "keyword_multi")) {
        if (auto *v = dynamic_cast<Value_keyword_multi *>(value))
            return QVariant::fromValue(v->getValue());
    } else if (hasTag(value, "int32_t")) {
        if (auto *v = dynamic_cast<ZOValue<int> *>(value)) {
            const QString special = m_options.value(QStringLiteral("SpecialValueText")).toString();
            const QVector<QVariant> range = limits(value);
            const QVariant minimum = m_options.value(
                QStringLiteral("MinValue"), range.isEmpty() ? QVariant() : range.first());
            // Example: with SpecialValueText "Off" and a minimum of 0 (from MinValue, else the
            // object's own limit), a stored 0 reads as "Off". The caller already holds the lock,
            // so limits() is called directly.
            if (!special.isEmpty() && minimum.isValid() && v->getValue() == minimum.toInt())
                return special;
            return v->getValue();
        }
    } else if (hasTag(value, "int32_t_engX")) {
        if (auto *v = dynamic_cast<ZOValue_int32_t_engX *>(value))
            return v->getValue() * powerOfTen(v->engExponent());
    } else if (hasTag(value, "real64_t")) {
        if (auto *v = dynamic_cast<ZOValue<double> *>(value))
            return v->getValue();
    }
    return QVariant();
}

QString ZONode::choiceText(const QVariant &raw) const
{
    if (m_options.isEmpty())
        return QString();
    // Linear search through the options in key order; the first text whose value equals the wanted
    // number is returned.
    const auto keyOf = [this](const QVariant &wanted) {
        for (auto it = m_options.cbegin(); it != m_options.cend(); ++it) {
            if (sameNumber(it.value(), wanted))
                return it.key();
        }
        return QString();
    };
    QString text;
    if (raw.userType() == qMetaTypeId<QVector<unsigned char>>()) {
        for (unsigned char byte : raw.value<QVector<unsigned char>>()) {
            const QString key = keyOf(int(byte));
            // The separator goes only between found texts, so unknown bytes drop out. Example:
            // bytes {1, 3} with "A"->1 and "B"->3 give "A | B".
            if (!text.isEmpty() && !key.isEmpty())
                text += QStringLiteral(" | ");
            text += key;
        }
    } else {
        text = keyOf(raw);
    }
    // With no match, the first option text in sorted order is shown.
    return text.isEmpty() ? m_options.firstKey() : text;
}

QVariant ZONode::value() const
{
    zostd::IValue *bound = boundValue();
    if (!bound)
        return QVariant();
    QVariant raw;
    {
        // The lock covers only the read. choiceText() runs after it is released because it uses
        // only m_options.
        platform::OrderedLocker hold(registryMutex());
        raw = rawValue(bound);
    }
    switch (m_type) {
    case Choice:
        return choiceText(raw);
    case Integer:
    case Real:
    case RealSiPrefix:
        return raw;
    case Heading:
        break;
    }
    return QVariant();
}

bool ZONode::setValue(const QVariant &value)
{
    zostd::IValue *bound = boundValue();
    if (!bound)
        return false;
    QVariant written = value;
    // An unknown option text maps to an invalid QVariant, which fails both conversions below and
    // so writes nothing.
    if (m_type == Choice && value.userType() == QMetaType::QString)
        written = m_options.value(value.toString());
    bool isInt = false;
    bool isDouble = false;
    const int asInt = written.toInt(&isInt);
    const double asDouble = written.toDouble(&isDouble);
    // Both conversions must succeed: integer kinds take the int, real and fixed-point kinds take
    // the double.
    if (!isInt || !isDouble)
        return false;

    int result = 0;
    {
        platform::OrderedLocker hold(registryMutex());
        result = write(bound, asInt, asDouble);
    }
    // The lock's scope has closed by now, so the parser is not blocked while exec() runs the box's
    // own event loop.
    if (result != 0) {
        zoMessageBox box(short(result), nullptr, false);
        box.exec();
    }
    return result == 0;
}

int ZONode::write(zostd::IValue *value, int asInt, double asDouble) const
{
    using namespace zostd;
    if (hasTag(value, "keyword") || hasTag(value, "bool8_t")) {
        if (auto *v = dynamic_cast<ZOValue<unsigned char> *>(value))
            return v->setValue(static_cast<unsigned char>(asInt & 0xFF));
    } else if (hasTag(value, "keyword_multi")) {
        if (auto *v = dynamic_cast<Value_keyword_multi *>(value))
            return v->setValue({ static_cast<unsigned char>(0x80 | asInt) });
    } else if (hasTag(value, "int32_t")) {
        if (auto *v = dynamic_cast<ZOValue<int> *>(value))
            return v->setValue(asInt);
    } else if (hasTag(value, "int32_t_engX")) {
        if (auto *v = dynamic_cast<ZOValue_int32_t_engX *>(value)) {
            int fixed = 0;
            // Example: 2.001 with exponent -3 is written as 2001.
            if (!fixedPoint(asDouble, v->engExponent(), &fixed))
                return ScpiError::DataOutOfRange; // beyond any 32-bit setting
            return v->setValue(fixed);
        }
    } else if (hasTag(value, "real64_t")) {
        if (auto *v = dynamic_cast<ZOValue<double> *>(value))
            return v->setValue(asDouble);
    }
    // An unknown tag or a failed cast returns 0, which setValue() treats as accepted.
    return 0;
}

QVector<QVariant> ZONode::valueMinMax() const
{
    zostd::IValue *value = boundValue();
    if (!value)
        return {};
    // The lock is held until limits() has built the returned vector.
    platform::OrderedLocker hold(registryMutex());
    return limits(value);
}

QVector<QVariant> ZONode::limits(zostd::IValue *value) const
{
    using namespace zostd;
    if (hasTag(value, "int32_t")) {
        if (auto *v = dynamic_cast<ZOValue<int> *>(value))
            return { v->getMin(), v->getMax() };
    } else if (hasTag(value, "int32_t_engX")) {
        if (auto *v = dynamic_cast<ZOValue_int32_t_engX *>(value)) {
            const double scale = powerOfTen(v->engExponent());
            // Limits are scaled to base units; for example, 0 and 5000 with exponent -3 become 0.0
            // and 5.0.
            return { v->getMin() * scale, v->getMax() * scale };
        }
    } else if (hasTag(value, "real64_t")) {
        if (auto *v = dynamic_cast<ZOValue<double> *>(value))
            return { v->getMin(), v->getMax() };
    }
    return {};
}
