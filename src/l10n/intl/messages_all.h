#pragma once

// The process-wide state of the message layer: the current locale name, the
// registry of catalogues by locale name (a placeholder until the first
// registration) and a one-entry cache of the catalogue of the last lookup.
// Only AppLocalizations::load changes it.

#include "l10n/intl/message_lookup.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace tessarin::intl {

// The current locale name; reading it before anything set it sets "en_US".
QString currentLocaleName();
void setCurrentLocaleName(const QString& name);

// Matches the name against the four catalogue names and registers the
// match (once per name and run); false when nothing matched.
bool initializeMessages(const QString& localeName);

// The catalogue for the current locale name, or none.
std::shared_ptr<const MessageLookup> currentCatalogue();

// The lookup by text: the current catalogue's fixed text under the word as
// key, or the word itself.
QString message(const QString& word);

// True once a registration replaced the placeholder.
bool registryExists();
// Names the registry holds, sorted (for checks).
QStringList registeredNames();

// Back to the state before the first load. For tests only.
void resetForTesting();

}  // namespace tessarin::intl
