Glyphs from an LCD font atlas, which holds the three inverted sub-pixel coverages.
Without dual-source blending the three coverages are averaged into one alpha.

@OpenGL2.Vertex
#version 120
attribute vec4 vertex_position;
uniform mat4 projectionmatrix;
uniform mat4 drawmatrix;
uniform vec2 offset;
uniform vec2 position[4];
uniform vec2 texcoords[4];
varying vec2 uv;

void main()
{
	int corner = int(vertex_position.x);
	vec2 p = position[corner] + offset;
	uv = texcoords[corner];
	gl_Position = projectionmatrix * drawmatrix * vec4(p, 0.0, 1.0);
}

@OpenGL2.Fragment
#version 120
uniform sampler2D texture0;
uniform vec4 drawcolor;
varying vec2 uv;

void main()
{
	vec3 coverage = vec3(1.0) - texture2D(texture0, uv).rgb;
	float mean = (coverage.r + coverage.g + coverage.b) / 3.0;
	gl_FragColor = vec4(drawcolor.rgb, drawcolor.a * mean);
}
