# Empty custom commands generated dependencies file for button_bitmaps.
# This may be replaced when dependencies are built.
