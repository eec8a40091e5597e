// The three example maps offered by the Examples menu and by --preset.
#pragma once

#include <optional>
#include <string>

struct Preset {
    std::string name;  // "spiral", "m", "ribbon"
    std::string f1, f2, xInf, xSup, yInf, ySup;
};

inline const Preset& mPreset() {
    // At y = 0 this is the curve (x, x*sin(x)); y shifts along its normal, not scaled to unit
    // length.
    static const Preset p{"m", "x-y*(x*cos(x)+sin(x))", "x*sin(x)+y", "-4", "4", "0", ".4"};
    return p;
}
inline const Preset& ribbonPreset() {
    static const Preset p{"ribbon", "(1-y)*Cos(x)+1/2*x", "(1-y)*Sin(x)", "-1", "4", "0", ".1"};
    return p;
}
inline const Preset& spiralPreset() {
    // The normal to (x*sin(x), x*cos(x)) is divided by its length (x^2+1)^(1/2), so y measures
    // distance along it.
    static const Preset p{"spiral", "x*sin(x)+y*(x*sin(x)-cos(x))/(x^2+1)^(1/2)",
                          "x*cos(x)+y*(sin(x)+x*cos(x))/(x^2+1)^(1/2)", "0", "10", "0", ".2"};
    return p;
}

// Matching is exact and case-sensitive; any other name yields nullopt.
inline std::optional<Preset> presetByName(const std::string& name) {
    if (name == "spiral") return spiralPreset();
    if (name == "m") return mPreset();
    if (name == "ribbon") return ribbonPreset();
    return std::nullopt;
}
