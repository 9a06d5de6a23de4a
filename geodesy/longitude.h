#pragma once
// The one rule by which a longitude is shown or written: brought into -180..180 by whole
// turns. Charts across the 180th meridian compute positions past +-180 (their georeference
// is continuous across it); every text and file gets the wrapped value.

// lon moved by whole turns into [-180, 180]; 180 and -180 stay as they are, a value within
// the range is returned unchanged, and a value that is not finite passes through.
double WrapLongitude(double lon);
