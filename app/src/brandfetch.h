// Company search and logos through the company-logo service. Lookups never fail: anything that
// goes wrong gives no suggestions, no logo address or no image.
#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

struct CompanySuggestion {
  QString name;
  QString domain;
  std::optional<QString> icon;  // the icon's web address
  bool operator==(const CompanySuggestion&) const = default;
};

// The service's base address (VANTRELLE_LOGO_URL overrides the build setting), no trailing slash.
QString logoServiceBaseUrl();

// GET <base>/v2/search/<query as one percent-encoded path segment>?c=<client id>, within 6 s.
// The query is trimmed; blank, "." and ".." send nothing (those two are not path segments). Each
// domain once, from its first item; a blank name shows the domain. A status other than 200, a
// time-out, a body that is not a JSON list or an item whose domain, name or icon is not a text
// give an empty list.
QCoro::Task<QList<CompanySuggestion>> searchCompanies(QString query);

// The icon address for a company's web domain (or its name): the suggestion whose domain equals
// the key, else the first one. The key is trimmed and lower-cased; each key is looked up once per
// run and every caller shares that lookup, a failed or empty one included.
QCoro::Task<std::optional<QString>> resolveCompanyLogo(QString domainOrName);

// Logo addresses come from a third party: only https: ones, and those on the logo service's own
// origin, are ever fetched.
bool isFetchableLogoUrl(const QString& url);

// The decoded image at a fetchable address, or none (refused address, failure, not an image,
// more than 2 MiB); decoded on a worker thread, at most 256 pixels on a side. Images are kept for
// the run (the most recent few hundred), in-flight fetches shared.
QCoro::Task<std::optional<QImage>> fetchCompanyLogoImage(QString url);

// ---- test seams --------------------------------------------------------------------------------

// Forgets every cached lookup and image.
void resetCompanyLogoCacheForTesting();
// The search deadline in milliseconds (6000 by default).
void setCompanySearchDeadlineForTesting(int ms);
