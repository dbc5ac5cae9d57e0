// The machine runs here, away from the page (filled in with the machine).
