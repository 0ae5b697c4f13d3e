// Number texts keep "." as the decimal separator under a locale whose separator is a comma.
#include "analysis/u_calc.h"
#include "app/console.h"
#include "app/u_main.h"
#include "support/test_support.h"
#include "util/u_numstrings.h"

#include <QLineEdit>
#include <QLocale>
#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(Locale, CommaLocaleStillWritesPoints) {
    // setlocale returns null when the system does not have the locale. The test then skips, since
    // without a comma locale it would prove nothing.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 is not generated on this machine (scripts/setup generates it)";
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 23.5);
    ASSERT_STREQ(probe, "23,5"); // the locale is really in force

    TempWorkDir dir;
    FixedClock clock;
    // Constructing the window puts the point back: the same snprintf gives "23,5" just before it
    // and "23.5" just after, and Qt's default locale has changed too.
    auto window = std::make_unique<TFrmMain>(dir.Path().string() + "/", false);
    std::snprintf(probe, sizeof probe, "%.1f", 23.5);
    EXPECT_STREQ(probe, "23.5");
    EXPECT_EQ(QLocale().decimalPoint(), ".");

    Report r;
    r.TemperatureBME = 235;
    r.BaroBME = 10132;
    r.AdcHallNorth = 200;
    r.AdcHallSouth = 100;
    r.AdcHallEast = r.AdcHallWest = 120;
    const ReportDatagram d = EncodeReport(r);
    std::copy(d.begin(), d.end(), window->console().Link.InMessage.begin());
    window->console().ProcessInMessage();
    EXPECT_EQ(window->TbxTemperatureBME->text(), " 23.5");
    EXPECT_EQ(window->TbxBaroBME->text(), "  1013.2");
    // North against south: (200 - 100) / (200 + 100) = 0.333.
    EXPECT_EQ(window->TbxPosNS->text(), "0.333");
    EXPECT_EQ(window->TbxAutoZeroNS->text().contains(','), false);
    EXPECT_DOUBLE_EQ(FRVal("0.1"), 0.1);
    // A comma makes the text no number, so it reads as 0 and not as 0.1.
    EXPECT_DOUBLE_EQ(FRVal("0,1"), 0.0);

    window.reset();
    // Both settings hold for the whole process, so they are put back for tests that run later in
    // it.
    std::setlocale(LC_ALL, "C");
    QLocale::setDefault(QLocale::c());
}

} // namespace
