/*
 * Checks that Decimal and NumberFormat are exact, using tables of inputs and expected results. A
 * Decimal is treated as an integer count of units plus a scale, so 1234.50 is 123450 units at
 * scale 2. Each _data() slot fills rows that Qt Test feeds one by one to the slot of the same
 * name. The format rows go through Decimal::parse first, so a parsing error shows up there too.
 */
#include "Decimal.h"
#include "Failure.h"
#include "NumberFormat.h"

#include <QTest>

class TestNumbers : public QObject
{
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("units");
        QTest::addColumn<int>("scale");
        QTest::newRow("integer") << "123" << true << qint64(123) << 0;
        // The final zero counts: two digits after the point give scale 2, not 1.
        QTest::newRow("decimal") << "1234.50" << true << qint64(123450) << 2;
        QTest::newRow("negative") << "-0.05" << true << qint64(-5) << 2;
        QTest::newRow("blanks") << "  7.1 " << true << qint64(71) << 1;
        QTest::newRow("comma is not the point") << "1234,5" << false << qint64(0) << 0;
        QTest::newRow("letters") << "abc" << false << qint64(0) << 0;
        QTest::newRow("two points") << "1.2.3" << false << qint64(0) << 0;
        QTest::newRow("sign only") << "-" << false << qint64(0) << 0;
        QTest::newRow("empty") << "" << false << qint64(0) << 0;
        // Twenty digits exceed the largest qint64, 9223372036854775807, so parsing has to refuse
        // rather than wrap.
        QTest::newRow("too many digits") << "12345678901234567890" << false << qint64(0) << 0;
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(qint64, units);
        QFETCH(int, scale);
        const auto d = Decimal::parse(text);
        QCOMPARE(d.has_value(), ok);
        // A refused text leaves the optional empty, and reading through it would be undefined;
        // units and scale in such rows are fillers.
        if (ok) {
            QCOMPARE(d->units(), units);
            QCOMPARE(d->scale(), scale);
        }
    }

    void rescaleRoundsHalfAwayFromZero()
    {
        QCOMPARE(Decimal(12345, 3).rescaled(2), Decimal(1235, 2)); // 12.345 -> 12.35
        QCOMPARE(Decimal(-12345, 3).rescaled(2), Decimal(-1235, 2));
        QCOMPARE(Decimal(12344, 3).rescaled(2), Decimal(1234, 2));
        QCOMPARE(Decimal(5, 0).rescaled(2).units(), qint64(500));
        // More digits dropped than a qint64 has: nothing left, or the last
        // one rounded; scaling up that far is refused, never overflowed.
        QCOMPARE(Decimal(1, 21).rescaled(2), Decimal(0, 2));
        // The value is 0.005, which rounds up to 0.01. Nineteen digits go, and their divisor 10^19
        // does not fit a qint64.
        QCOMPARE(Decimal(5000000000000000000, 21).rescaled(2), Decimal(1, 2));
        QCOMPARE(Decimal(-5000000000000000000, 21).rescaled(2), Decimal(-1, 2));
        QCOMPARE(Decimal(std::numeric_limits<qint64>::min(), 40).rescaled(2), Decimal(0, 2));
        QVERIFY_THROWS_EXCEPTION(Failure, Decimal(1, 0).rescaled(19));
        QCOMPARE((Decimal(10, 1) + Decimal(5, 2)).toPlainString(), QStringLiteral("1.05"));
        QVERIFY(Decimal(1, 0) > Decimal(99, 2));
        // The lowest qint64 has no positive counterpart, so printing cannot simply negate it.
        QCOMPARE(Decimal(std::numeric_limits<qint64>::min(), 0).toPlainString(),
                 QStringLiteral("-9223372036854775808"));
    }

    void format_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("brazil");
        QTest::addColumn<QString>("us");
        QTest::newRow("grouped") << "1234.5" << "#,###,##0.00" << "1.234,50" << "1,234.50";
        QTest::newRow("millions") << "1234567.891" << "#,###,##0.00" << "1.234.567,89" << "1,234,567.89";
        // Rounding carries into a seventh integer digit, and grouping continues past the single
        // separator in the mask.
        QTest::newRow("short grouped mask") << "999999.995" << "#,##0.00" << "1.000.000,00" << "1,000,000.00";
        QTest::newRow("zero keeps one digit") << "0" << "#,###,##0.00" << "0,00" << "0.00";
        QTest::newRow("plain") << "1234.5" << "0.00" << "1234,50" << "1234.50";
        QTest::newRow("negative") << "-1234.5" << "#,##0.00" << "-1.234,50" << "-1,234.50";
        // Rounding to 0.00 also drops the sign.
        QTest::newRow("minus zero") << "-0.001" << "0.00" << "0,00" << "0.00";
        QTest::newRow("count") << "7" << "000" << "007" << "007";
        QTest::newRow("count beyond mask") << "1000" << "000" << "1000" << "1000";
        QTest::newRow("five digits") << "7" << "00000" << "00007" << "00007";
        QTest::newRow("note number") << "123" << "000000" << "000123" << "000123";
        // The tie goes to 123; rounding to even would give 122.
        QTest::newRow("note number rounds") << "122.5" << "000000" << "000123" << "000123";
    }
    void format()
    {
        QFETCH(QString, value);
        QFETCH(QString, mask);
        QFETCH(QString, brazil);
        QFETCH(QString, us);
        // Dereferenced unchecked, so every value in format_data() must be one that parse()
        // accepts.
        const Decimal d = *Decimal::parse(value);
        QCOMPARE(NumberFormat::format(d, mask, QLocale(QLocale::Portuguese, QLocale::Brazil)), brazil);
        QCOMPARE(NumberFormat::format(d, mask, QLocale(QLocale::English, QLocale::UnitedStates)), us);
    }
};

QTEST_GUILESS_MAIN(TestNumbers)
#include "tst_numbers.moc"
