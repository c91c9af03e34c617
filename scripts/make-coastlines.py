#!/usr/bin/python3
"""Turns the binned shoreline database of the coastline package into the map's own outline
resource: closed rings of longitude/latitude pairs (single-precision floats) with their level
(1 land, 2 lake, 3 island in a lake, 4 pond).

Usage: make-coastlines.py <binned_GSHHS_c.nc> <output.bin>

Output: "QVCL", uint32 ring count, then per ring uint8 level, uint32 point count and the points,
little-endian. The database stores each polygon cut into pieces by 20-degree bins; pieces of one
polygon are chained again where one ends at the point the next begins.
"""
import struct
import sys
from collections import defaultdict

import netCDF4


def main(source, target):
    d = netCDF4.Dataset(source)
    v = d.variables
    bin_size = int(v["Bin_size_in_minutes"][0]) / 60.0
    nx = int(v["N_bins_in_360_longitude_range"][0])
    nbins = int(v["N_bins_in_file"][0])
    first_seg = v["Id_of_first_segment_in_a_bin"][:]
    nseg = v["N_segments_in_a_bin"][:]
    info = v["Embedded_npts_levels_exit_entry_for_a_segment"][:]
    first_pt = v["Id_of_first_point_in_a_segment"][:]
    ids = v["Id_of_GSHHS_ID"][:]
    dxs = v["Relative_longitude_from_SW_corner_of_bin"][:].astype("int64") & 0xFFFF
    dys = v["Relative_latitude_from_SW_corner_of_bin"][:].astype("int64") & 0xFFFF

    pieces = defaultdict(list)  # polygon id -> [(level, points)]
    for b in range(nbins):
        lat_sw = 90.0 - (b // nx + 1) * bin_size
        lon_sw = (b % nx) * bin_size
        for s in range(int(first_seg[b]), int(first_seg[b]) + int(nseg[b])):
            n = int(info[s]) >> 9
            level = (int(info[s]) >> 6) & 7
            p0 = int(first_pt[s])
            pts = []
            for i in range(p0, p0 + n):
                lon = lon_sw + dxs[i] * bin_size / 65535.0
                lat = lat_sw + dys[i] * bin_size / 65535.0
                if lon > 180.0:
                    lon -= 360.0
                pts.append((lon, lat))
            if len(pts) >= 2:
                pieces[int(ids[s])].append((level, pts))

    def key(p):
        lon = p[0]
        if lon <= -180.0 + 1e-6:
            lon += 360.0
        return (round(lon, 3), round(p[1], 3))

    rings = []
    for pid, segs in pieces.items():
        level = segs[0][0]
        by_start = defaultdict(list)
        for i, (_, pts) in enumerate(segs):
            by_start[key(pts[0])].append(i)
        used = set()
        for i in range(len(segs)):
            if i in used:
                continue
            used.add(i)
            ring = list(segs[i][1])
            while True:
                nxt = [j for j in by_start.get(key(ring[-1]), []) if j not in used]
                if not nxt:
                    break
                used.add(nxt[0])
                ring.extend(segs[nxt[0]][1][1:])
            # A polygon that reaches the south pole (Antarctica) closes along the map's edge.
            if key(ring[0]) != key(ring[-1]) and min(p[1] for p in ring) < -60:
                ring.append((ring[-1][0], -89.9))
                ring.append((ring[0][0], -89.9))
            # Pieces stepping across the date line are drawn in one world copy.
            unwrapped = [ring[0]]
            for lon, lat in ring[1:]:
                prev = unwrapped[-1][0]
                while lon - prev > 180:
                    lon -= 360
                while lon - prev < -180:
                    lon += 360
                unwrapped.append((lon, lat))
            if len(unwrapped) >= 3:
                rings.append((level, unwrapped))

    with open(target, "wb") as out:
        out.write(b"QVCL")
        out.write(struct.pack("<I", len(rings)))
        for level, ring in rings:
            out.write(struct.pack("<BI", level, len(ring)))
            out.write(b"".join(struct.pack("<ff", lon, lat) for lon, lat in ring))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2])
