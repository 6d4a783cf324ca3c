/*
 * Maps each preferences section to its page. Every page is a PrefSection scroll page, titled and
 * tinted for that section, that holds the section's content widget built on the shared
 * environment.
 */
#include "app/windows/preferences/PreferencesSections.hpp"

#include "app/windows/preferences/AppRulesView.hpp"
#include "app/windows/preferences/GeneralSection.hpp"
#include "app/windows/preferences/OrrinSection.hpp"
#include "app/windows/preferences/PrefLayout.hpp"
#include "app/windows/preferences/PreferencesView.hpp"
#include "app/windows/preferences/VellSection.hpp"

namespace sentrel {

// The switch covers the four sections; a value outside them gives nullptr.
QWidget* makeSectionPage(PrefsSection section, PreferencesEnvironment& environment) {
    switch (section) {
        case PrefsSection::general:
            return makeGeneralSection(environment);
        case PrefsSection::vell:
            return makeVellSection(environment);
        case PrefsSection::appRules:
            return makeAppRulesSection(environment);
        case PrefsSection::orrin:
            return makeOrrinSection(environment);
    }
    return nullptr;
}

// AppRulesSection: the rules editor (AppRulesView) under its header, on the same settings store.
QWidget* makeAppRulesSection(PreferencesEnvironment& environment) {
    return new PrefSection(
        sectionTitle(PrefsSection::appRules), tintColor(PrefsSection::appRules),
        new AppRulesView(AppRulesEnvironment{environment.settings, environment.catalog}));
}

// Like each page maker here, it returns a new unparented page that owns its content; the caller
// takes ownership.
QWidget* makeOrrinSection(PreferencesEnvironment& environment) {
    return new PrefSection(sectionTitle(PrefsSection::orrin), tintColor(PrefsSection::orrin),
                           new OrrinSection(environment));
}

QWidget* makeGeneralSection(PreferencesEnvironment& environment) {
    return new PrefSection(sectionTitle(PrefsSection::general), tintColor(PrefsSection::general),
                           new GeneralSection(environment));
}

QWidget* makeVellSection(PreferencesEnvironment& environment) {
    return new PrefSection(sectionTitle(PrefsSection::vell), tintColor(PrefsSection::vell),
                           new VellSection(environment));
}

}  // namespace sentrel
