#pragma once
// Swing analysis: the bob's position from the Hall sensors, zero correction, per-period amplitude
// and phase, the swing ellipse and the precession angle.
#include <cstdint>

constexpr uint8_t HallOffset = 85;
constexpr uint16_t MaxPositionCounts = 41293;
constexpr long double AvFactor = 0.1L;

struct CalcState {
    double PosNS = 0, PosEW = 0;
    double PrevPosNS = 0, PrevPosEW = 0;
    double SumPosNS = 0, SumPosEW = 0;
    int32_t Points = 0;
    double AvZeroCorrectionNS = 0, AvZeroCorrectionEW = 0;
    double HallZeroAverageFactor = 0;
    int32_t CompassScale = 0;
    int32_t CalibrationScale = 0;
    uint16_t LastPositionCounter = 0;
    bool PrevHalfSwing = false;
    double SumCosX = 0, SumSinX = 0, SumCosY = 0, SumSinY = 0;
    double AmplitudeX = 0, AmplitudeY = 0, AngleX = 0, AngleY = 0;
    double DistanceSquared = 0, PrevDistanceSquared = 0;
    bool FoundFarest = false, HaveFirst = false;
    double AvFarestPosNS = 0, AvFarestPosEW = 0;
    double AvMinorAxisNS = 0, AvMinorAxisEW = 0;
    double EllipseMajorAxis = 0, EllipseMinorAxis = 0;
    double EllipseRatio_Percent = 0;
    double EllipseCalibrationFactor = 0;
    double EllipseShortAxis_mm = 0;
    double PrecessionAngle_Radians = 0, PrecessionAngle_Degrees = 0;
};
extern CalcState Calc;

// One sample per valid report: position, zero correction, compass plot, period and ellipse steps.
void ProcessHallData();
void AddHallData(double PosX, double PosY, int32_t PositionCounter, bool HalfSwing);
