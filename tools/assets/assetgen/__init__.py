"""Deterministic generator of the game's images and sounds."""
