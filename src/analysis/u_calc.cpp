#include "analysis/u_calc.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double MinMajorAxis = 1e-8;
constexpr long double PiL = std::numbers::pi_v<long double>;

using Kind = CompassMark::Kind;

// One sample's work on the state, collecting what happened.
struct Step {
    CalcState& Calc;
    const HallSample& In;
    const HallSettings& Set;
    HallResult Out;

    void Mark(Kind what, double posEW = 0, double posNS = 0) { Out.Add(CompassMark{what, posEW, posNS}); }

    // "Cal Zero": each sensor's distance from the reference reading, as a box along its own direction.
    void CalZeroDisplay() {
        if (!Set.Persistence)
            Mark(Kind::InitCompass);
        const int32_t n = In.AdcHallNorth - HallOffset;
        const int32_t s = In.AdcHallSouth - HallOffset;
        const int32_t e = In.AdcHallEast - HallOffset;
        const int32_t w = In.AdcHallWest - HallOffset;
        Mark(Kind::SensorEast, e, 0);
        Mark(Kind::SensorWest, -w, 0);
        Mark(Kind::SensorNorth, 0, n);
        Mark(Kind::SensorSouth, 0, -s);
    }

    // A pair summing to 0 keeps the previous (already corrected) value as this sample's raw value.
    void HallPosition() {
        const int32_t n = In.AdcHallNorth, s = In.AdcHallSouth;
        const int32_t e = In.AdcHallEast, w = In.AdcHallWest;
        if (n + s != 0)
            Calc.PosNS = static_cast<double>(n - s) / static_cast<double>(n + s);
        if (e + w != 0)
            Calc.PosEW = static_cast<double>(e - w) / static_cast<double>(e + w);
    }

    void RimIndicators() {
        if (Set.PlotRim_1 && In.SeenRim_1)
            Mark(Kind::RimPass, Calc.PosEW, Calc.PosNS);
        if (Set.PlotRim_2 && In.SeenRim_2)
            Mark(Kind::RimPass, Calc.PosEW, Calc.PosNS);
        Out.ClearSeenRims = true;
    }

    // Running averages: the newest value weighs AvFactor, the old average the rest.
    static long double Average(double av, double value) { return (1 - AvFactor) * av + AvFactor * value; }

    void CentrePassReset() {
        if (!In.SeenCenter)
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
        Calc.FoundFarest = true;
        Out.FoundFarest = true;
        // PrevPos already holds this first nearer sample, which is what gets averaged.
        Calc.AvFarestPosNS = static_cast<double>(Average(Calc.AvFarestPosNS, Calc.PrevPosNS));
        Calc.AvFarestPosEW = static_cast<double>(Average(Calc.AvFarestPosEW, Calc.PrevPosEW));
        Mark(Kind::FarthestPoint, Calc.AvFarestPosEW, Calc.AvFarestPosNS);
        Calc.PrecessionAngle_Radians = std::atan2(Calc.AvFarestPosNS, Calc.AvFarestPosEW);
        Calc.PrecessionAngle_Degrees = static_cast<double>(Calc.PrecessionAngle_Radians * 180.0L / PiL);
        Out.Add(CompassMark{Kind::PrecessionAngle, 0, 0, Calc.PrecessionAngle_Degrees});
        Calc.EllipseMajorAxis = std::sqrt(Calc.PrevDistanceSquared);
        if (Calc.EllipseMajorAxis > MinMajorAxis)
            Calc.EllipseCalibrationFactor = Set.SetPoint_Amplitude_mm / Calc.EllipseMajorAxis;
    }

    void MinorAxisSample() {
        if (Calc.HaveFirst)
            return;
        Calc.HaveFirst = true;
        Out.MinorAxisSampled = true;
        Calc.AvMinorAxisNS = static_cast<double>(Average(Calc.AvMinorAxisNS, Calc.PosNS));
        Calc.AvMinorAxisEW = static_cast<double>(Average(Calc.AvMinorAxisEW, Calc.PosEW));
        Calc.EllipseMinorAxis =
            std::sqrt(Calc.AvMinorAxisNS * Calc.AvMinorAxisNS + Calc.AvMinorAxisEW * Calc.AvMinorAxisEW);
        Mark(Kind::MinorAxisSample, Calc.PrevPosEW, Calc.PrevPosNS);
        // Into the frame of the major axis; the angle is still the previous half swing's.
        double rotX = 0, rotY = 0;
        Rotate(Calc.AvMinorAxisEW, Calc.AvMinorAxisNS, -Calc.PrecessionAngle_Radians, rotX, rotY);
        Mark(Kind::TurnedMinorAxis, rotX, rotY);
        // The side of the major axis on which the bob passes the centre gives the sense of rotation.
        if (rotY > 0)
            Calc.EllipseMinorAxis = -Calc.EllipseMinorAxis;
        Calc.EllipseRatio_Percent = 100 * Calc.EllipseMinorAxis / Calc.EllipseMajorAxis;
        Calc.EllipseShortAxis_mm = Calc.EllipseMinorAxis * Calc.EllipseCalibrationFactor;
    }

    void EllipseSteps() {
        CentrePassReset();
        FarthestPointSearch();
        MinorAxisSample();
        Out.RecordDue = In.SeenCenter;
    }

    void Run() {
        if (Set.CalibrateHallSensors) {
            CalZeroDisplay();
            return;
        }

        HallPosition();
        Calc.SumPosNS += Calc.PosNS;
        Calc.SumPosEW += Calc.PosEW;
        if (Set.AutoZeroHallData) {
            Calc.PosNS -= Calc.AvZeroCorrectionNS;
            Calc.PosEW -= Calc.AvZeroCorrectionEW;
        }
        Out.ZeroCorrected = AddHallData(Calc, Calc.PosEW, Calc.PosNS, In.PositionCounter, In.HalfSwing,
                                        Set.HallZeroAverageFactor);
        Out.PositionChanged = true;

        if (!Set.Persistence) {
            // The previous blip goes, and the grid under it comes back.
            Mark(Kind::EraseBlip, Calc.PrevPosEW, Calc.PrevPosNS);
            Mark(Kind::Redraw);
        }
        Calc.PrevPosNS = Calc.PosNS;
        Calc.PrevPosEW = Calc.PosEW;

        if (Set.HallOnly) {
            Mark(Kind::Blip, Calc.PosEW, Calc.PosNS);
            return;
        }
        Mark(In.HalfSwing ? Kind::AnalysedBlip : Kind::Blip, Calc.PosEW, Calc.PosNS);
        RimIndicators();
        if (In.HalfSwing)
            EllipseSteps();
    }
};

} // namespace

bool AddHallData(CalcState& Calc, double PosX, double PosY, int32_t PositionCounter, bool HalfSwing,
                 double HallZeroAverageFactor) {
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
        return false;
    Calc.PrevHalfSwing = HalfSwing;
    if (HalfSwing)
        return false;
    // Set to clear: the period ends, including this sample.
    Calc.AmplitudeX = std::sqrt(Calc.SumCosX * Calc.SumCosX + Calc.SumSinX * Calc.SumSinX) / Calc.Points;
    Calc.AmplitudeY = std::sqrt(Calc.SumCosY * Calc.SumCosY + Calc.SumSinY * Calc.SumSinY) / Calc.Points;
    Calc.AngleX = std::atan2(Calc.SumSinX, Calc.SumCosX);
    Calc.AngleY = std::atan2(Calc.SumSinY, Calc.SumCosY);
    Calc.SumCosX = Calc.SumSinX = Calc.SumCosY = Calc.SumSinY = 0;
    // Zero correction, once per swing period whether or not it is applied.
    const double f = HallZeroAverageFactor;
    Calc.HallZeroAverageFactor = f;
    Calc.AvZeroCorrectionNS = (1 - f) * Calc.AvZeroCorrectionNS + f * (Calc.SumPosNS / Calc.Points);
    Calc.AvZeroCorrectionEW = (1 - f) * Calc.AvZeroCorrectionEW + f * (Calc.SumPosEW / Calc.Points);
    Calc.SumPosNS = Calc.SumPosEW = 0;
    Calc.Points = 0;
    return true;
}

HallResult ProcessHallData(CalcState& Calc, const HallSample& in, const HallSettings& settings) {
    Step step{Calc, in, settings, {}};
    step.Run();
    return step.Out;
}

void Rotate(double X, double Y, double Angle, double& XRotated, double& YRotated) {
    const long double c = std::cos(static_cast<long double>(Angle));
    const long double s = std::sin(static_cast<long double>(Angle));
    XRotated = static_cast<double>(X * c - Y * s);
    YRotated = static_cast<double>(X * s + Y * c);
}
