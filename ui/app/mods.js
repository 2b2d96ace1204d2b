// The Mods and DLC tabs of the Ready screen.
