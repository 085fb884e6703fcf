#pragma once

#include <QHash>
#include <QLineEdit>

// A value in fixed SI bands with the prefix in its own text ("1.5m", "1k"), in general format
// with 6 significant digits, or the more a resolution needs: the chart's axis labels.
// Magnitudes below 1e-24 keep the prefix in force; from 1e27 on, and for NaN, the prefix
// becomes "error". Decimals only shape the text shown by setDecimals() itself.
class SiPrefixes : public QLineEdit
{
    Q_OBJECT

public:
    explicit SiPrefixes(QWidget *parent = nullptr);

    void setSi(const QString &unit);
    void setAutoRange(bool on) { m_autoRange = on; }
    // As zoMeasDoubleBox::setDecimals, then shows the value unscaled with them.
    void setDecimals(int decimals, const QString &prefix = QString());
    // The step between the values shown (an axis' grid step, 1, 2 or 5 times a power of ten;
    // 0 for none): texts of values a step apart differ, each with the digits down to the
    // step's last. A value shown already is shown again with them.
    void setResolution(double step);

    double value() const { return m_value; }
    QString prefix() const { return m_prefix; }

public Q_SLOTS:
    // Does nothing when value equals the stored one.
    void setValue(double value);

Q_SIGNALS:
    void valueChanged(double value);
    void siPrefixChanged(const QString &text);

private:
    // The stored value's text, with its prefix.
    void showValue();
    // Significant digits of shown that carry step's last digit (both in the shown band's
    // unit), 6 at least.
    static int precision(double shown, double step);

    double m_value = 0.0;
    double m_resolution = 0.0;
    bool m_valueShown = false; // the text is the stored value's
    QString m_si;
    int m_defaultDecimals = 0;
    bool m_autoRange = false;
    QString m_prefix;
    QHash<QString, int> m_decimals;
};
