#include "app/windows/preferences/PreferencesSections.hpp"

#include "app/windows/preferences/GeneralSection.hpp"
#include "app/windows/preferences/PrefLayout.hpp"
#include "app/windows/preferences/PreferencesView.hpp"
#include "app/windows/preferences/VellSection.hpp"

namespace sentrel {

QWidget* makeSectionPage(PrefsSection section, PreferencesEnvironment& environment) {
    switch (section) {
        case PrefsSection::general:
            return makeGeneralSection(environment);
        case PrefsSection::vell:
            return makeVellSection(environment);
        case PrefsSection::appRules:
        case PrefsSection::orrin:
            // The rules editor and the face, screenshot and webhook page come with their own
            // change; until then these pages show their headers.
            return new PrefSection(sectionTitle(section), tintColor(section), nullptr);
    }
    return nullptr;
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
