#include "analysis/u_calc.h"

#include "app/console.h"
#include "app/flags.h"
#include "app/parameters.h"
#include "display/u_compass.h"
#include "link/u_messages.h"
#include "logging/u_logging.h"
#include "util/u_numstrings.h"
#include "util/view.h"

#include <algorithm>
#include <cmath>
#include <fmt/printf.h>
#include <limits>
#include <numbers>

CalcState Calc;

namespace {

constexpr int32_t EnlargeFactor = 4;
constexpr int32_t CalibrationScaleNormal = 2;
constexpr int32_t CalibrationScaleEnlarged = 10;
constexpr int32_t BlipSize = 1;
constexpr int32_t CalBoxSize = 3;
constexpr int32_t MarkBoxSize = 2;
constexpr int32_t RimCircleRadius = 2;
constexpr double MinMajorAxis = 1e-8;
constexpr long double PiL = std::numbers::pi_v<long double>;

// A compass pixel offset from a position: scale times position, rounded.
int32_t Pixel(double position) {
    return RoundToPixel(Calc.CompassScale * position);
}

void ShowSensorReadings() {
    auto& v = View();
    v.SetText("TbxNorth", fmt::sprintf("%3d", static_cast<int>(Readings.AdcHallNorth)));
    v.SetText("TbxSouth", fmt::sprintf("%3d", static_cast<int>(Readings.AdcHallSouth)));
    v.SetText("TbxEast", fmt::sprintf("%3d", static_cast<int>(Readings.AdcHallEast)));
    v.SetText("TbxWest", fmt::sprintf("%3d", static_cast<int>(Readings.AdcHallWest)));
}

// "Cal Zero": each sensor's distance from the reference reading, as a box along its own direction.
void CalZeroDisplay() {
    Calc.CalibrationScale = Flags.Enlarge ? CalibrationScaleEnlarged : CalibrationScaleNormal;
    if (!Flags.Persistence)
        Compass.Init(&View().WindowCanvas(), CompassLeft, CompassTop, CompassSize);
    const int32_t scale = Calc.CalibrationScale;
    const int32_t n = Readings.AdcHallNorth - HallOffset;
    const int32_t s = Readings.AdcHallSouth - HallOffset;
    const int32_t e = Readings.AdcHallEast - HallOffset;
    const int32_t w = Readings.AdcHallWest - HallOffset;
    Compass.PlotFilledBox(e * scale, 0, CalBoxSize, clr::Yellow);
    Compass.PlotFilledBox(-w * scale, 0, CalBoxSize, clr::Red);
    Compass.PlotFilledBox(0, n * scale, CalBoxSize, clr::Fuchsia);
    Compass.PlotFilledBox(0, -s * scale, CalBoxSize, clr::Aqua);
}

// A pair summing to 0 keeps the previous (already corrected) value as this sample's raw value.
void HallPosition() {
    const int32_t n = Readings.AdcHallNorth, s = Readings.AdcHallSouth;
    const int32_t e = Readings.AdcHallEast, w = Readings.AdcHallWest;
    if (n + s != 0)
        Calc.PosNS = static_cast<double>(n - s) / static_cast<double>(n + s);
    if (e + w != 0)
        Calc.PosEW = static_cast<double>(e - w) / static_cast<double>(e + w);
}

// Once per swing period, whether or not the correction is applied.
void ZeroCorrectionUpdate() {
    const double f = FRVal(View().Text("TbxHallZeroAverageFactor"));
    Calc.HallZeroAverageFactor = f;
    Calc.AvZeroCorrectionNS = (1 - f) * Calc.AvZeroCorrectionNS + f * (Calc.SumPosNS / Calc.Points);
    Calc.AvZeroCorrectionEW = (1 - f) * Calc.AvZeroCorrectionEW + f * (Calc.SumPosEW / Calc.Points);
    View().SetText("TbxAutoZeroNS", fmt::sprintf("%8.5f", Calc.AvZeroCorrectionNS));
    View().SetText("TbxAutoZeroEW", fmt::sprintf("%8.5f", Calc.AvZeroCorrectionEW));
}

// A text scale times 4 can leave the 32-bit range; it stops at the range's ends instead.
int32_t ReadCompassScale() {
    int64_t scale = FIVal(View().Text("TbxCompassScale"));
    if (Flags.Enlarge)
        scale *= EnlargeFactor;
    return static_cast<int32_t>(
        std::clamp<int64_t>(scale, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void DrawRimIndicators(int32_t x, int32_t y) {
    if (Flags.PlotRim_1 && Readings.SeenRim_1)
        Compass.DrawCircle(x, y, RimCircleRadius, clr::Red);
    if (Flags.PlotRim_2 && Readings.SeenRim_2)
        Compass.DrawCircle(x, y, RimCircleRadius, clr::Red);
    Readings.SeenRim_1 = false;
    Readings.SeenRim_2 = false;
}

// Running averages: the newest value weighs AvFactor, the old average the rest.
long double Average(double av, double value) {
    return (1 - AvFactor) * av + AvFactor * value;
}

void CentrePassReset() {
    if (!Readings.SeenCenter)
        return;
    Calc.PrevDistanceSquared = 0;
    Calc.FoundFarest = false;
    Calc.HaveFirst = false;
}

// Equal distances count as still growing; a NaN distance ends the search.
void FarthestPointSearch() {
    if (Calc.FoundFarest)
        return;
    Calc.DistanceSquared = Calc.PosNS * Calc.PosNS + Calc.PosEW * Calc.PosEW;
    if (Calc.DistanceSquared >= Calc.PrevDistanceSquared) {
        Calc.PrevDistanceSquared = Calc.DistanceSquared;
        return;
    }
    auto& v = View();
    Calc.FoundFarest = true;
    // PrevPos already holds this first nearer sample, which is what gets averaged.
    Calc.AvFarestPosNS = static_cast<double>(Average(Calc.AvFarestPosNS, Calc.PrevPosNS));
    Calc.AvFarestPosEW = static_cast<double>(Average(Calc.AvFarestPosEW, Calc.PrevPosEW));
    Compass.PlotFilledBox(Pixel(Calc.AvFarestPosEW), Pixel(Calc.AvFarestPosNS), MarkBoxSize, clr::Aqua);
    v.SetText("TbxFarestNS", fmt::sprintf("%5.3f", Calc.AvFarestPosNS));
    v.SetText("TbxFarestEW", fmt::sprintf("%5.3f", Calc.AvFarestPosEW));
    Calc.PrecessionAngle_Radians = std::atan2(Calc.AvFarestPosNS, Calc.AvFarestPosEW);
    Calc.PrecessionAngle_Degrees = static_cast<double>(Calc.PrecessionAngle_Radians * 180.0L / PiL);
    v.SetText("TbxPrecessionAngle", fmt::sprintf("%5.1f", Calc.PrecessionAngle_Degrees));
    Compass.PlotAngleMarker(Calc.PrecessionAngle_Degrees, clr::Red);
    Calc.EllipseMajorAxis = std::sqrt(Calc.PrevDistanceSquared);
    v.SetText("TbxEllipseLongAxis", fmt::sprintf("%5.3f", Calc.EllipseMajorAxis));
    if (Calc.EllipseMajorAxis > MinMajorAxis)
        Calc.EllipseCalibrationFactor = Params.SetPoint_Amplitude_mm / Calc.EllipseMajorAxis;
}

void MinorAxisSample() {
    if (Calc.HaveFirst)
        return;
    auto& v = View();
    Calc.HaveFirst = true;
    Calc.AvMinorAxisNS = static_cast<double>(Average(Calc.AvMinorAxisNS, Calc.PosNS));
    Calc.AvMinorAxisEW = static_cast<double>(Average(Calc.AvMinorAxisEW, Calc.PosEW));
    Calc.EllipseMinorAxis =
        std::sqrt(Calc.AvMinorAxisNS * Calc.AvMinorAxisNS + Calc.AvMinorAxisEW * Calc.AvMinorAxisEW);
    Compass.PlotFilledBox(Pixel(Calc.PrevPosEW), Pixel(Calc.PrevPosNS), MarkBoxSize, clr::Lime);
    // Into the frame of the major axis; the angle is still the previous half swing's.
    double rotX = 0, rotY = 0;
    Rotate(Calc.AvMinorAxisEW, Calc.AvMinorAxisNS, -Calc.PrecessionAngle_Radians, rotX, rotY);
    Compass.PlotPoint(Pixel(rotX), Pixel(rotY), BlipSize, clr::Red);
    // The side of the major axis on which the bob passes the centre gives the sense of rotation.
    if (rotY > 0)
        Calc.EllipseMinorAxis = -Calc.EllipseMinorAxis;
    Calc.EllipseRatio_Percent = 100 * Calc.EllipseMinorAxis / Calc.EllipseMajorAxis;
    v.SetText("TbxEllipseRatio_Percent", fmt::sprintf("%5.2f", Calc.EllipseRatio_Percent));
    Calc.EllipseShortAxis_mm = Calc.EllipseMinorAxis * Calc.EllipseCalibrationFactor;
    v.SetText("TbxEllipseShortAxis", fmt::sprintf("%6.2f", Calc.EllipseShortAxis_mm));
}

void EllipseSteps() {
    CentrePassReset();
    FarthestPointSearch();
    MinorAxisSample();
    if (Readings.SeenCenter)
        LogData();
}

} // namespace

void AddHallData(double PosX, double PosY, int32_t PositionCounter, bool HalfSwing) {
    // The set half continues counting from where the clear half ended.
    uint16_t positionCounts = 0;
    if (HalfSwing) {
        positionCounts =
            static_cast<uint16_t>(Calc.LastPositionCounter + static_cast<uint32_t>(PositionCounter));
    } else {
        positionCounts = static_cast<uint16_t>(PositionCounter);
        Calc.LastPositionCounter = positionCounts;
    }
    const double turns = positionCounts / static_cast<double>(MaxPositionCounts) * 2.0;
    const auto angle = static_cast<double>(turns * PiL);
    // Wraps rather than overflowing if the half-swing flag never changes.
    Calc.Points = static_cast<int32_t>(static_cast<uint32_t>(Calc.Points) + 1u);
    const double sinAngle = std::sin(angle);
    const double cosAngle = std::cos(angle);
    Calc.SumCosX += PosX * cosAngle;
    Calc.SumSinX += PosX * sinAngle;
    Calc.SumCosY += PosY * cosAngle;
    Calc.SumSinY += PosY * sinAngle;

    if (HalfSwing == Calc.PrevHalfSwing)
        return;
    Calc.PrevHalfSwing = HalfSwing;
    if (HalfSwing)
        return;
    // Set to clear: the period ends, including this sample.
    Calc.AmplitudeX = std::sqrt(Calc.SumCosX * Calc.SumCosX + Calc.SumSinX * Calc.SumSinX) / Calc.Points;
    Calc.AmplitudeY = std::sqrt(Calc.SumCosY * Calc.SumCosY + Calc.SumSinY * Calc.SumSinY) / Calc.Points;
    Calc.AngleX = std::atan2(Calc.SumSinX, Calc.SumCosX);
    Calc.AngleY = std::atan2(Calc.SumSinY, Calc.SumCosY);
    Calc.SumCosX = Calc.SumSinX = Calc.SumCosY = Calc.SumSinY = 0;
    ZeroCorrectionUpdate();
    Calc.SumPosNS = Calc.SumPosEW = 0;
    Calc.Points = 0;
}

void ProcessHallData() {
    ShowSensorReadings();
    if (Flags.CalibrateHallSensors) {
        CalZeroDisplay();
        return;
    }

    HallPosition();
    Calc.SumPosNS += Calc.PosNS;
    Calc.SumPosEW += Calc.PosEW;
    if (Flags.AutoZeroHallData) {
        Calc.PosNS -= Calc.AvZeroCorrectionNS;
        Calc.PosEW -= Calc.AvZeroCorrectionEW;
    }
    AddHallData(Calc.PosEW, Calc.PosNS, Readings.PositionCounter, Readings.HalfSwing);
    View().SetText("TbxPosNS", fmt::sprintf("%5.3f", Calc.PosNS));
    View().SetText("TbxPosEW", fmt::sprintf("%5.3f", Calc.PosEW));

    Calc.CompassScale = ReadCompassScale();
    if (!Flags.Persistence) {
        // Paint the previous blip black and restore the grid under it.
        Compass.PlotPoint(Pixel(Calc.PrevPosEW), Pixel(Calc.PrevPosNS), BlipSize, clr::Black);
        Compass.Redraw();
    }
    Calc.PrevPosNS = Calc.PosNS;
    Calc.PrevPosEW = Calc.PosEW;

    const int32_t x = Pixel(Calc.PosEW);
    const int32_t y = Pixel(Calc.PosNS);
    if (Flags.HallOnly) {
        Compass.PlotPoint(x, y, BlipSize, clr::White);
        return;
    }
    Compass.PlotPoint(x, y, BlipSize, Readings.HalfSwing ? clr::Aqua : clr::White);
    DrawRimIndicators(x, y);
    if (Readings.HalfSwing)
        EllipseSteps();
}
