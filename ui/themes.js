// Theme script: the list of themes, the applied theme and the Look control.
