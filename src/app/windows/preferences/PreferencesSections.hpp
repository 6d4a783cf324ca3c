#pragma once

// The section pages of the preferences window, each built when its section is selected.

class QWidget;

namespace sentrel {

struct PreferencesEnvironment;

QWidget* makeGeneralSection(PreferencesEnvironment& environment);
QWidget* makeVellSection(PreferencesEnvironment& environment);
QWidget* makeAppRulesSection(PreferencesEnvironment& environment);
QWidget* makeOrrinSection(PreferencesEnvironment& environment);

}  // namespace sentrel
