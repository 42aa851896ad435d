"""Helpers of the end-to-end tests (tests/e2e/test_*.py): the rig, the
program, waits, the screen, the sound and the context menu. Each module is
one concern; conftest.py puts them together as fixtures."""
