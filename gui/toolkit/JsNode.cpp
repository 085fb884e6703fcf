/*
 * A tree of nodes, each naming one key in a single JSON object that every node shares. value()
 * reads the member under its key and converts it by the node's type for display; setValue()
 * converts a shown value back and writes it under that key. Parents own their children. The shared
 * object is only to be touched from the application's thread, which debug builds assert.
 */
#include "gui/toolkit/JsNode.h"

#include <QCoreApplication>
#include <QThread>

QJsonObject JsNode::m_qjo;

namespace {

void assertGuiThread()
{
    Q_ASSERT_X(!QCoreApplication::instance()
            || QThread::currentThread() == QCoreApplication::instance()->thread(),
        "JsNode",
        "the shared JSON object is used in the GUI thread only");
}

} // namespace

JsNode::JsNode(
    const QString &name, const QString &key, ItemType type, const QMap<QString, QVariant> &options)
    : m_name(name)
    , m_key(key)
    , m_type(type)
    , m_options(options)
{ }

JsNode::~JsNode()
{
    // Each node owns its children, so deleting the root frees the whole tree.
    qDeleteAll(m_children);
}

JsNode *JsNode::addChild(
    const QString &name, const QString &key, ItemType type, const QMap<QString, QVariant> &options)
{
    auto *child = new JsNode(name, key, type, options);
    child->m_parent = this;
    m_children.append(child);
    return child;
}

const QJsonObject &JsNode::jsonObject()
{
    assertGuiThread();
    return m_qjo;
}

void JsNode::setJsonObject(const QJsonObject &object)
{
    assertGuiThread();
    m_qjo = object;
}

bool JsNode::choiceIsBoolean() const
{
    // The first option in key order decides for the whole choice whether it stores a JSON boolean
    // or a number.
    return !m_options.isEmpty() && m_options.first().userType() == QMetaType::Bool;
}

QVariant JsNode::value() const
{
    const QJsonValue member = jsonObject().value(m_key);
    // A member the object lacks shows nothing rather than its type's default: a setup file that
    // does not parse must not look like one holding zeros.
    if (member.isUndefined())
        return QString();
    switch (m_type) {
    case Heading:
        return QString();
    case Text:
    case Ipv4Address:
    case HostName:
    case FreeText:
        return member.toString();
    case Integer:
        return member.toInt();
    case Real:
        return member.toDouble();
    case Choice: {
        const bool boolean = choiceIsBoolean();
        for (auto it = m_options.cbegin(); it != m_options.cend(); ++it) {
            // Stored values are matched against option values, and the option's name is returned;
            // with duplicate values the first name in key order wins.
            if (boolean ? it.value().toBool() == member.toBool()
                        : it.value().toDouble() == member.toDouble())
                return it.key();
        }
        // A stored value that no option matches shows as empty.
        return QString();
    }
    }
    return QString();
}

bool JsNode::setValue(const QVariant &value)
{
    assertGuiThread();
    // A node without a key writes nothing and reports failure.
    if (m_key.isEmpty())
        return false;
    QJsonValue member;
    switch (m_type) {
    case Heading:
        return false;
    case Choice: {
        // A choice takes an option's name, given as a string, not its value.
        if (value.userType() != QMetaType::QString || !m_options.contains(value.toString()))
            return false;
        const QVariant option = m_options.value(value.toString());
        member = choiceIsBoolean() ? QJsonValue(option.toBool()) : QJsonValue(option.toInt());
        break;
    }
    case Integer:
    case Real: {
        bool number = false;
        // Any value QVariant converts to a number is accepted, such as the string "12".
        const double real = value.toDouble(&number);
        if (!number)
            return false;
        member = m_type == Integer ? QJsonValue(value.toInt()) : QJsonValue(real);
        break;
    }
    case Text:
    case Ipv4Address:
    case HostName:
    case FreeText:
        member = value.toString();
        break;
    }
    // This replaces an existing member under the key or adds a new one.
    m_qjo.insert(m_key, member);
    return true;
}
