# Empty dependencies file for tovana-target.
# This may be replaced when dependencies are built.
